/*
 * Empty class that the cloud client source reaches by climbing out of its own folder.
 */
#pragma once

class Report {};
