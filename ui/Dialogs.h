#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace varnis::ui {

// The modal boxes the window opens. Each is a replaceable function, so the
// tests can answer them without a nested event loop waiting for a user.
struct DialogSeams {
    // Runs the open-file dialog; true when a file was chosen, which the
    // dialog's selectedFiles() then names.
    std::function<bool(QFileDialog& dialog)> RunOpenDialog;
    // Runs a file dialog of a table window (choose a table file, save a
    // script); true when a file was chosen.
    std::function<bool(QFileDialog& dialog)> RunTableWindowDialog;
    // The exit confirmation: true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> Confirm;
    // The error report's box: error icon, one OK button.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> ShowError;
};

// The boxes in use: the real ones unless a test has replaced them.
[[nodiscard]] DialogSeams& Dialogs();
// Puts the real boxes back.
void UseRealDialogs();

} // namespace varnis::ui
