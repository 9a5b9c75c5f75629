#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

/// Shared by every fuzz target: a Qt application object and a throw-away home whose XDG
/// folders the settings store and the log use, set up once before the first input.
namespace FuzzMain {

QByteArray bytes(const uint8_t *data, size_t size);
/// The input as text, read both as UTF-8 and as raw UTF-16 (lone surrogates and all).
QStringList texts(const uint8_t *data, size_t size);
/// Stops the run: a property of the input failed (libFuzzer saves the input).
[[noreturn]] void fail(const char *what);

} // namespace FuzzMain
