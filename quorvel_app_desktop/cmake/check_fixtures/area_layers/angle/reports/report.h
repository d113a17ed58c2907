/*
 * Empty class that the cloud client source reaches through an angle-bracket include.
 */
#pragma once

class Report {};
