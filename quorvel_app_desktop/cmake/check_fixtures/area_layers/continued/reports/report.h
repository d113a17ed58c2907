/*
 * Empty class, the target of an include directive that a backslash carries over two lines.
 */
#pragma once

class Report {};
