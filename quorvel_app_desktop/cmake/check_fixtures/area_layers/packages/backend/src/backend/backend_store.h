/*
 * Empty class kept under the package's src folder, not its include folder, though a cloud source
 * names it in angle brackets.
 */
#pragma once

class BackendStore {};
