#pragma once

/// Process entry: builds the QApplication, the settings store and the application delegate,
/// runs the event loop.
namespace Application {
int run(int argc, char **argv);
}
