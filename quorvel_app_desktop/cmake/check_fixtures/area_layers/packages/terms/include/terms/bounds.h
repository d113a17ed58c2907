/*
 * Gives the field limit as an inline constant, so all including sources share one definition;
 * reportFields() returns it, 20000.
 */
#pragma once

inline constexpr int kMaxFields = 20000;
