/*
 * Empty service, included from a .hpp header one folder up.
 */
#pragma once

class ReportService {};
