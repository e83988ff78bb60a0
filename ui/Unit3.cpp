/*
 * Builds a fixed-size modal dialog at pixel coordinates: a bevelled panel with a picture and text
 * lines, and a button below it. The constructor creates the controls once, each owned by its Qt
 * parent, so deleting the dialog frees them. Showing it again reuses the same object, and a flag
 * limits the centring to the first show.
 */
#include "Unit3.h"

#include "Placement.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <qdrawutil.h>

namespace varnis::ui {

// Null until CreateForms makes the dialog, and null again after DestroyForms.
TAboutBox* AboutBox = nullptr;

namespace {

// A panel with a lowered outer and a raised inner bevel, one pixel each,
// which QFrame's single shadow cannot draw.
class BevelPanel final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), true, 1);
        // Inset by one pixel on each side so the raised bevel doesn't paint over the lowered one:
        // a 281x257 panel gets an inner frame of 279x255.
        qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

// The parent owns the label; 8 + 265 leaves 8 pixels free on the right of the 281-pixel panel.
QLabel* CreditLine(QWidget* parent, const QString& text, int top) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(8, top, 265, 15);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(314, 307);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    Panel1 = new BevelPanel(this);
    Panel1->setGeometry(16, 8, 281, 257);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(64, 16, 153, 145);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setAttribute(Qt::WA_TranslucentBackground);
    // Drawn at twice the size as well, for 2x screens.
    QIcon picture;
    picture.addFile(QStringLiteral(":/varnis/about.png"));
    picture.addFile(QStringLiteral(":/varnis/about@2x.png"));
    // The pixel ratio is read here once, at construction.
    ProgramIcon->setPixmap(picture.pixmap(QSize(153, 145), devicePixelRatioF()));

    ProductName = new QLabel(QStringLiteral("Program for searching for pointers in NES games."),
                             Panel1);
    ProductName->setGeometry(8, 8, 268, 15);
    QFont productFont(QStringLiteral("Century Gothic"));
    productFont.setPixelSize(11);
    productFont.setBold(true);
    ProductName->setFont(productFont);

    Version = new QLabel(QStringLiteral("v 0.9 [25.03.2007]"), Panel1);
    Version->setGeometry(96, 24, 87, 13);
    Version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Version->adjustSize();
    // adjustSize fits the label to its text, so it is centred again in its 87-pixel slot: a width
    // of 67 gives x = 96 + 10 = 106, and a wider text spills over evenly on both sides.
    Version->move(96 + (87 - Version->width()) / 2, 24);

    Purpose = CreditLine(Panel1, QStringLiteral("Finds the pointer tables behind NES text."), 176);
    Licence = CreditLine(Panel1, QStringLiteral("Free software under the MIT licence."), 200);
    Source = CreditLine(Panel1, QStringLiteral("Source: see the project's repository."), 224);

    OKButton = new QPushButton(QStringLiteral("\u041E\u041A"), this);
    OKButton->setGeometry(119, 276, 75, 25);
    OKButton->setDefault(true);
    // accept() hides the dialog without deleting it, so AboutBox stays valid.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // Centred the first time; later it opens wherever it was left.
    if (!shownOnce_) {
        shownOnce_ = true;
        CenterOnScreen(*this);
    }
    QDialog::showEvent(event);
}

} // namespace varnis::ui
