/*
 * Declares an empty Record, not a client, and includes nothing.
 */
#pragma once

class Record {};
