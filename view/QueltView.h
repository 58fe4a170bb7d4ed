// The one view: the 3D scene or one photo of the project, the tool modes, and the hand-over
// to the section and orthophoto dialogs.
#pragma once

#include "frame/CommandTarget.h"

#include <QWidget>
#include <cstdint>

class QStackedWidget;
class CQueltDoc;
class CMainFrame;

class CQueltView : public QWidget, public CCommandTarget {
    Q_OBJECT
public:
    explicit CQueltView(QWidget* parent = nullptr);
    ~CQueltView() override;

    void SetDocument(CQueltDoc* doc) { doc_ = doc; }
    CQueltDoc* GetDocument() const { return doc_; }
    void SetFrame(CMainFrame* frame) { frame_ = frame; }

    void ResetView();
    void ResizeRenderWindow();
    bool IsPhotoMode() const { return photoIndex_ >= 0; }
    int GetPhotoIndex() const { return photoIndex_; }
    int GetToolMode() const { return toolMode_; }
    void ToggleGcpMode() { toolMode_ = toolMode_ == 1 ? 0 : 1; }

    // n >= 0 shows photo n in 2D mode; -1 returns to 3D mode.
    void ShowPhoto(int n);
    void CenterOnGcp(int number);

    std::uint32_t BackgroundColor() const { return backColor_; }

private:
    CQueltDoc* doc_ = nullptr;
    CMainFrame* frame_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* scenePage_ = nullptr;
    QWidget* photoPage_ = nullptr;
    int photoIndex_ = -1;
    int toolMode_ = 0;
    std::uint32_t backColor_ = 0;  // 0x00BBGGRR, red in the low byte
};
