#pragma once
// The engine's name and version as "id name" and the about option show them, in one
// place that every layer may read: the 32-bit programs say so after the version.
inline constexpr const char* engineNameText = sizeof(void*) == 4 ? "Olvar 1.06 32-bit" : "Olvar 1.06";
