#pragma once

#include <QApplication>
#include <QIcon>

namespace varnis::ui {

// The application object. Its notify() is the backstop of the error report
// for anything a handler lets escape; the handlers report their own errors.
// It gives every window the program's icon.
class VarnisApplication final : public QApplication {
    Q_OBJECT

public:
    VarnisApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The icon of every window, at the sizes the desktop shows.
[[nodiscard]] QIcon ApplicationIcon();

// Creates the main window Form1, then the hidden About box.
void CreateForms();
// Destroys both windows.
void DestroyForms();

// The whole run: module start, the application, both windows, the event loop
// until the main window closes, then both windows and the module end.
// The arguments Qt may read (it takes its own options, such as -style, out
// of them), and the argument after "--", from which Qt reads nothing.
struct CommandLine {
    int qtArgc = 0;
    const char* afterDashes = nullptr;
};
[[nodiscard]] CommandLine SplitCommandLine(int argc, char** argv);

int RunVarnis(int argc, char** argv);

} // namespace varnis::ui
