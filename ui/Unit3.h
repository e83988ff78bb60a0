#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace varnis::ui {

// The About box: what the program is for, its version and its credits.
class TAboutBox final : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Purpose;
    QLabel* Licence;
    QLabel* Source;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shownOnce_ = false;
};

extern TAboutBox* AboutBox;

} // namespace varnis::ui
