// Conversion between the core's bytes and display text, done once at the
// window's edge.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ormeau {

// UTF-8 when the bytes are valid UTF-8; else each byte as its Latin-1
// character, so that no byte is lost or replaced.
QString ToDisplay(std::string_view bytes);
// What the user typed, as UTF-8 bytes.
std::string FromDisplay(const QString& text);

}  // namespace ormeau
