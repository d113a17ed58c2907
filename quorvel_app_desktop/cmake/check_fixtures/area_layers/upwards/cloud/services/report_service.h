/*
 * Empty service, included by the client source in the folder above by a path relative to that
 * source.
 */
#pragma once

class ReportService {};
