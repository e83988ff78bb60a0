#include "Dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace varnis::ui {

namespace {

bool RunFileDialog(QFileDialog& dialog) {
    QWidget* const window =
        dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    const bool chosen = dialog.exec() == QDialog::Accepted;
    // A name typed and taken with Enter leaves the name completion's list
    // open after the dialog has gone; it would eat the next click or key
    // and keep the window from being active again.
    for (const QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr) {
            completer->popup()->hide();
        }
    }
    if (window != nullptr) {
        window->activateWindow();
    }
    return chosen;
}

bool RunConfirmation(QWidget*, const QString& title, const QString& text) {
    // No parent, so the box is centred on the screen.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&No"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void RunErrorBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

DialogSeams RealDialogs() {
    return {RunFileDialog, RunFileDialog, RunConfirmation, RunErrorBox};
}

} // namespace

DialogSeams& Dialogs() {
    static DialogSeams seams = RealDialogs();
    return seams;
}

void UseRealDialogs() {
    Dialogs() = RealDialogs();
}

} // namespace varnis::ui
