/*
 * Empty struct, included by bare name from its own folder and by cloud/ path elsewhere.
 */
#pragma once

struct DocumentValue {};
