// Class names in their two forms: the slash form that JNI names classes by
// ("java/lang/String") and the dotted form of Java ("java.lang.String").
#pragma once

#include <string>
#include <utility>

namespace class_names {

inline std::string swapped(std::string name, char from, char to) {
    for (char& c : name)
        if (c == from) c = to;
    return name;
}

inline std::string dotted(std::string name) { return swapped(std::move(name), '/', '.'); }
inline std::string slashed(std::string name) { return swapped(std::move(name), '.', '/'); }

}  // namespace class_names
