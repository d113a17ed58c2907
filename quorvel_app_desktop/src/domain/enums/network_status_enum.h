#pragma once

// What the network monitor last found.
enum class NetworkStatusEnum { online, offline, slow };
