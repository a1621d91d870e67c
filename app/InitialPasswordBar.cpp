/*
 * Builds a notice frame, hidden at first, with its own fill colour. A label takes any spare width,
 * and the button's click is re-emitted as changeRequested, so the owner decides what opens.
 */
#include "InitialPasswordBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

InitialPasswordBar::InitialPasswordBar(QWidget *parent)
    : QFrame(parent),
      text_(new QLabel(QStringLiteral("您使用的是初始密码，任何人都可能知道它：请立即修改密码。"), this)),
      change_(new QPushButton(QStringLiteral("修改密码"), this))
{
    setObjectName(QStringLiteral("InitialPasswordBar"));
    setFrameShape(QFrame::StyledPanel);
    // Without auto-fill, the Window colour set below would not be painted behind the children.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xCE));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    // The notice's own words become its accessible name, so a screen reader announces the warning
    // itself.
    setAccessibleName(text_->text());

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(text_, 1);
    layout->addWidget(change_);
    connect(change_, &QPushButton::clicked, this, &InitialPasswordBar::changeRequested);
    hide();
}
