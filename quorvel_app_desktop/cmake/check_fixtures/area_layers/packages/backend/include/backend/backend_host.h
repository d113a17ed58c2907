/*
 * Empty class under the package's include folder, named by cloud sources as
 * backend/backend_host.h.
 */
#pragma once

class BackendHost {};
