#pragma once

/// Process entry: the QApplication, the settings store, the single-instance check, the
/// application delegate, the key load and then the launch sequence; runs the event loop.
namespace Application {
int run(int argc, char **argv);
}
