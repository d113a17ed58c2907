#pragma once

// Where the report state holder is: fetching a report or its test, failed to, or ready.
enum class KavelReportCubitStatusEnum { initial, loading, failed };

// The PDF run: series being computed, charts laid out for capture, or nothing running.
enum class KavelProcessChartStatusEnum { idle, processing, processed };
