#pragma once

#include <atomic>
#include <memory>

#include "gui/AcceleratedPainting.h"
#include "gui/x11/X11Control.h"

struct __GLXcontextRec;
struct __GLXFBConfigRec;

namespace gui {

// The root window control that paints through OpenGL (GLX) on a render thread of its own
// (AcceleratedPainting), paced by a timer (a fixed period per acceleration mode; no
// vertical-blank clock is used). The render thread talks to the X server through a connection
// of its own (an Xlib connection is used by one thread only), on the same window.
class AcceleratedX11Control : public X11Control, public AcceleratedPainting {
public:
    AcceleratedX11Control(X11Interface* ui, XWindowId parent, const Rect* rect, int accelerationMode);
    ~AcceleratedX11Control() override;

    void handleEvent(_XEvent& event) override;
    void paintWindow() override;
    // Also once the render thread has lost its context: the next paint goes on in software.
    bool needsPaint() const override;
    void invalidateInParent(Rect rect) override;
    void layout() override;
    void shutdown() override;
    void enterFullScreen() override;
    void leaveFullScreen() override;

protected:
    // RenderThread::Client, all on the render thread, through its own connection.
    bool makeContextCurrent() override;
    void releaseContext() override;
    void swapBuffers() override;
    // AcceleratedPainting.
    void forgetDrawable() override { drawable_.store(0); }
    void softwareTookOver() override;
    bool drawableShowing() override { return visible_.load(); }

private:
    // The OpenGL configuration, chosen before the window is made: the window takes its visual.
    struct Configuration {
        std::shared_ptr<X11Connection> connection;
        __GLXFBConfigRec* config = nullptr;
        unsigned long visualId = 0;
    };
    static Configuration chooseConfiguration(X11Connection& ui);
    AcceleratedX11Control(X11Interface* ui, XWindowId parent, const Rect* rect, int accelerationMode,
                          Configuration configuration);

    void createContext(__GLXFBConfigRec* config);
    void paintSoftwareFrame();

    // The render thread's connection; also used by the UI thread while no render thread runs.
    std::shared_ptr<X11Connection> glConnection_;
    __GLXcontextRec* context_ = nullptr;
    // The window the render thread draws into (0: none) and whether it is mapped; written by
    // the UI thread.
    std::atomic<XWindowId> drawable_{0};
    std::atomic<bool> visible_{true};
};

} // namespace gui
