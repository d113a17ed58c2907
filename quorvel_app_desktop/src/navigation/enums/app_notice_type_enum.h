#pragma once

// The kinds of notice the status page shows.
enum class AppNoticeTypeEnum { softwareUpdate, maintenance, offlineService, simple };
