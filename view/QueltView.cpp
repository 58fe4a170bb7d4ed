#include "view/QueltView.h"

#include "platform/Services.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QColor FromColorRef(std::uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
}  // namespace

CQueltView::CQueltView(QWidget* parent) : QWidget(parent)
{
    setObjectName("QueltView");
    pages_ = new QStackedWidget(this);
    scenePage_ = new QWidget(pages_);
    scenePage_->setAutoFillBackground(true);
    photoPage_ = new QWidget(pages_);
    pages_->addWidget(scenePage_);
    pages_->addWidget(photoPage_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    ResetView();
    ResizeRenderWindow();
}

CQueltView::~CQueltView()
{
    platform::Profile().WriteInt("Settings", "3DViewBackColor", static_cast<int>(backColor_));
}

void CQueltView::ResetView()
{
    photoIndex_ = -1;
    backColor_ = static_cast<std::uint32_t>(platform::Profile().GetInt("Settings", "3DViewBackColor", 0));
}

void CQueltView::ResizeRenderWindow()
{
    QPalette pal = scenePage_->palette();
    pal.setColor(QPalette::Window, FromColorRef(backColor_));
    scenePage_->setPalette(pal);
    pages_->setCurrentWidget(IsPhotoMode() ? photoPage_ : scenePage_);
}

void CQueltView::ShowPhoto(int n)
{
    photoIndex_ = n < 0 ? -1 : n;
    ResizeRenderWindow();
}

void CQueltView::CenterOnGcp(int) {}
