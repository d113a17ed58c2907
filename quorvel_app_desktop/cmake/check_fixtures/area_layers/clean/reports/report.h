/*
 * Empty class, included as reports/report.h by its source and as ../report.h by the helper.
 */
#pragma once

class Report {};
