#pragma once

// What the program says about itself: its name, version and description.

namespace zumbo::shell {

inline constexpr char kApplicationName[] = "Zumbo";
inline constexpr char kApplicationVersion[] = "1.00";
inline constexpr char kApplicationDescription[] = "Zumbo is a simple drum machine.";

} // namespace zumbo::shell
