#pragma once

// An X server of the test's own (Xvfb) and an offscreen OpenGL context on a pbuffer of it, so
// that the OpenGL device renders with Mesa's software rasteriser and its frames can be read
// back with glReadPixels.

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace guitest {

// Starts "Xvfb -displayfd" and waits until it names its display; stops it on destruction.
class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // Quiet: its own log is of no use to the test.
            if (std::FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A current OpenGL context whose frames go to an RGBA framebuffer object of the given size
// (with an alpha channel, which the window configurations of a 24-bit X screen lack). The
// context itself sits on a small pbuffer without alpha.
class GLTestContext {
public:
    GLTestContext(const std::string& displayName, int width, int height) : width_(width), height_(height) {
        display_ = sharedDisplay(displayName);
        if (display_ == nullptr) {
            error_ = "cannot open display " + displayName;
            return;
        }
        const int attributes[] = {GLX_DRAWABLE_TYPE,
                                  GLX_PBUFFER_BIT,
                                  GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT,
                                  GLX_RED_SIZE,
                                  8,
                                  GLX_GREEN_SIZE,
                                  8,
                                  GLX_BLUE_SIZE,
                                  8,
                                  None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
        GLXFBConfig chosen = nullptr;
        for (int i = 0; i < count && chosen == nullptr; ++i) {
            int alpha = -1;
            glXGetFBConfigAttrib(display_, configs[i], GLX_ALPHA_SIZE, &alpha);
            if (alpha == 0) chosen = configs[i];
        }
        if (chosen == nullptr) {
            if (configs != nullptr) XFree(configs);
            error_ = "no pbuffer configuration";
            return;
        }
        const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
        pbuffer_ = glXCreatePbuffer(display_, chosen, pbufferAttributes);
        context_ = glXCreateNewContext(display_, chosen, GLX_RGBA_TYPE, nullptr, True);
        XFree(configs);
        if (context_ == nullptr || !glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_)) {
            error_ = "cannot make a context current";
            return;
        }
        using GenFn = void (*)(GLsizei, GLuint*);
        using BindFn = void (*)(GLenum, GLuint);
        using StorageFn = void (*)(GLenum, GLenum, GLsizei, GLsizei);
        using AttachFn = void (*)(GLenum, GLenum, GLenum, GLuint);
        using StatusFn = GLenum (*)(GLenum);
        auto genFramebuffers = reinterpret_cast<GenFn>(loader("glGenFramebuffers"));
        auto bindFramebuffer = reinterpret_cast<BindFn>(loader("glBindFramebuffer"));
        auto genRenderbuffers = reinterpret_cast<GenFn>(loader("glGenRenderbuffers"));
        auto bindRenderbuffer = reinterpret_cast<BindFn>(loader("glBindRenderbuffer"));
        auto storage = reinterpret_cast<StorageFn>(loader("glRenderbufferStorage"));
        auto attach = reinterpret_cast<AttachFn>(loader("glFramebufferRenderbuffer"));
        auto status = reinterpret_cast<StatusFn>(loader("glCheckFramebufferStatus"));
        if (!genFramebuffers || !bindFramebuffer || !genRenderbuffers || !bindRenderbuffer || !storage ||
            !attach || !status) {
            error_ = "no framebuffer objects";
            return;
        }
        constexpr GLenum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kColor0 = 0x8CE0, kComplete = 0x8CD5;
        GLuint framebuffer = 0, renderbuffer = 0;
        genFramebuffers(1, &framebuffer);
        bindFramebuffer(kFramebuffer, framebuffer);
        genRenderbuffers(1, &renderbuffer);
        bindRenderbuffer(kRenderbuffer, renderbuffer);
        storage(kRenderbuffer, GL_RGBA8, width, height);
        attach(kFramebuffer, kColor0, kRenderbuffer, renderbuffer);
        if (status(kFramebuffer) != kComplete) error_ = "incomplete framebuffer";
    }
    ~GLTestContext() {
        if (display_ == nullptr) return;
        glXMakeContextCurrent(display_, None, None, nullptr);
        if (context_ != nullptr) glXDestroyContext(display_, context_);
        if (pbuffer_ != 0) glXDestroyPbuffer(display_, pbuffer_);
    }
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // One connection for the whole process, never closed: closing it unloads the OpenGL
    // driver, whose allocations would then show as leaks of an unknown module.
    static Display* sharedDisplay(const std::string& name) {
        static Display* display = XOpenDisplay(name.c_str());
        return display;
    }

    static void (*loader(const char* name))() {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    }

    // The frame as the toolkit's pixel words (premultiplied blue, green, red, 255 - alpha),
    // top row first.
    std::vector<std::uint32_t> readPixels() const {
        glFinish();
        std::vector<std::uint32_t> rows(static_cast<std::size_t>(width_) * height_);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        std::vector<std::uint32_t> out(rows.size());
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const std::uint32_t p = rows[static_cast<std::size_t>(height_ - 1 - y) * width_ + x];
                out[static_cast<std::size_t>(y) * width_ + x] =
                    (p & 0x00FFFFFFu) | ((255u - (p >> 24)) << 24);
            }
        }
        return out;
    }

private:
    Display* display_ = nullptr;
    GLXPbuffer pbuffer_ = 0;
    GLXContext context_ = nullptr;
    int width_;
    int height_;
    std::string error_;
};

} // namespace guitest
