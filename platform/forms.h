#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// The toolkit's types, only named: code that embeds toolkit widgets includes the toolkit.
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

// A small window-forms layer: forms with a design size, and controls placed at fixed
// rectangles with numeric ids. The toolkit stays behind this header.
namespace zandrel::forms {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    static constexpr Color hex(std::uint32_t rgb) {
        return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb)};
    }
    bool operator==(const Color&) const = default;
};

enum class Cursor { Arrow, Hand, SizeSouthEast };

// Picture names are resource paths of the embedded pictures, e.g. "503.png".
struct PictureSet {
    std::string normal;
    std::string hover;
    std::string pressed;
    std::string disabled;
};

class Form;
class Panel;

class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int id() const { return id_; }
    Rect rect() const { return rect_; }
    void setRect(const Rect& rect);
    void move(int x, int y) { setRect({x, y, rect_.width, rect_.height}); }
    void resize(int width, int height) { setRect({rect_.x, rect_.y, width, height}); }
    void setVisible(bool visible);
    bool isVisible() const;
    void setEnabled(bool enabled);
    bool isEnabled() const;
    void setCursor(Cursor cursor);
    // What the toolkit really gave the control, in its parent's coordinates.
    Rect allocation() const;
    // The toolkit's widget, for code that embeds a toolkit view.
    GtkWidget* nativeWidget() const { return widget_; }

protected:
    Control(int id, const Rect& rect, GtkWidget* widget);
    GtkWidget* widget_;

private:
    friend struct Toolkit;
    int id_;
    Rect rect_;
    Cursor cursor_ = Cursor::Arrow;
};

// A container of controls: the form itself and its panels.
class Container {
public:
    virtual ~Container() = default;
    class Label& addLabel(int id, const Rect& rect, const std::string& text, Color foreground,
                          Color background);
    class Panel& addPanel(int id, const Rect& rect, Color background);
    class PictureButton& addPictureButton(int id, const Rect& rect, const PictureSet& pictures);
    class Edit& addEdit(int id, const Rect& rect);
    class ProgressBar& addProgressBar(int id, const Rect& rect);
    class PushButton& addPushButton(int id, const Rect& rect, const std::string& text);
    class ViewSlot& addViewSlot(int id, const Rect& rect);

protected:
    explicit Container(Form& form) : form_(form) {}
    virtual GtkWidget* canvas() const = 0;

private:
    template <typename T>
    T& adopt(std::unique_ptr<T> control);
    Form& form_;
};

class Label : public Control {
    friend struct Toolkit;

public:
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    void setColors(Color foreground, Color background);
    // Pressing the left button on it moves the form (like a caption would).
    std::function<void()> onPress;

private:
    friend class Container;
    Label(int id, const Rect& rect, const std::string& text, Color foreground, Color background);
    std::string text_;
    Color foreground_;
    Color background_;
};

class Panel : public Control, public Container {
    friend struct Toolkit;

public:
    void setBackground(Color color);
    // Draws a picture as the background, scaled down to fit with its proportions and
    // centred when `fit`, else unscaled from the top-left corner.
    void setPicture(const std::string& picture, bool fit);
    std::function<void()> onClick;

private:
    friend class Container;
    Panel(Form& form, int id, const Rect& rect, Color background);
    GtkWidget* canvas() const override { return canvas_; }
    GtkWidget* canvas_;
    Color background_;
    std::string picture_;
    bool fit_ = false;
};

class PictureButton : public Control {
    friend struct Toolkit;

public:
    std::function<void()> onClick;
    void click();  // as if the user clicked it
    // Shows the disabled picture while it still takes clicks (a tab that looks selected
    // although its own page is not the one shown).
    void setSelectedLook(bool selected);
    bool hasSelectedLook() const { return selectedLook_; }

private:
    friend class Container;
    PictureButton(int id, const Rect& rect, const PictureSet& pictures);
    PictureSet pictures_;
    bool selectedLook_ = false;
    bool hover_ = false;
    bool pressed_ = false;
};

class Edit : public Control {
public:
    void setText(const std::string& text);
    std::string text() const;
    // font: a CSS font shorthand, e.g. "14pt \"Microsoft YaHei UI\", sans-serif".
    void setStyle(Color foreground, Color background, const std::string& font);
    std::function<void()> onActivate;       // Enter
    std::function<void()> onButtonRelease;  // left button released over it
    std::function<void()> onFocusIn;
    std::function<void()> onFocusOut;

private:
    friend class Container;
    Edit(int id, const Rect& rect);
};

class ProgressBar : public Control {
    friend struct Toolkit;

public:
    void setPosition(int position);  // 0-100
    int position() const { return position_; }

private:
    friend class Container;
    ProgressBar(int id, const Rect& rect);
    int position_ = 0;
};

class PushButton : public Control {
public:
    std::function<void()> onClick;

private:
    friend class Container;
    PushButton(int id, const Rect& rect, const std::string& text);
};

// Holds a toolkit view (a web view) filling the slot's rectangle.
class ViewSlot : public Control {
public:
    void setView(GtkWidget* view);

private:
    friend class Container;
    ViewSlot(int id, const Rect& rect);
};

// A top-level window, laid out at its design size; without the window manager's caption
// bar and frame unless asked for.
class Form : public Container {
    friend struct Toolkit;

public:
    Form(std::string title, int designWidth, int designHeight);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Builds the window and its controls (through onCreated), then centres and shows it.
    void create();
    bool exists() const { return window_ != nullptr; }
    void show();
    void hide();
    bool isVisible() const;
    void destroy();
    // Destroys the window on the main loop's next turn, unless it is gone by then; the
    // hop does not need this object to live that long.
    void destroyLater();
    void close();  // a close request, as the window manager sends one

    void setBackground(Color color);
    // Before create(): whether the window manager draws its caption bar and frame.
    void setDecorated(bool decorated) { decorated_ = decorated; }
    void setIconPictures(const std::string& icon, const std::string& fallback);
    int width() const;
    int height() const;
    void resize(int width, int height);
    // The smallest size the user can drag the form to; the design size unless changed.
    void setMinimumSize(int width, int height);
    void centreOnMonitor();
    void maximize();
    void unmaximize();
    bool isMaximized() const;
    void minimize();
    bool isMinimized() const;
    void restore();
    void beginMove();
    void beginResize();

    // The toolkit's window, for windows that belong to this one.
    GtkWindow* nativeWindow() const { return window_; }

    template <typename T>
    T& control(int id) const {
        return dynamic_cast<T&>(*controls_.at(id));
    }

    std::function<void()> onCreated;
    std::function<void(int width, int height)> onSizeChanged;
    std::function<void()> onCloseRequest;  // default: destroy
    std::function<void()> onDestroyed;
    std::function<void()> onStateChanged;
    std::function<void()> onShown;  // hidden before, visible now

    // Runs the toolkit's main loop until quitMainLoop().
    static void runMainLoop();
    static void quitMainLoop();

private:
    friend class Container;
    GtkWidget* canvas() const override { return canvas_; }
    void remember(std::unique_ptr<Control> control);

    std::string title_;
    int designWidth_;
    int designHeight_;
    Color background_ = Color::hex(0xFFFFFF);
    bool decorated_ = false;
    std::string icon_;
    std::string iconFallback_;
    GtkWindow* window_ = nullptr;
    GtkWidget* canvas_ = nullptr;
    int requestedWidth_ = 0;  // a resize the window system has not confirmed yet
    int requestedHeight_ = 0;
    int minimumWidth_;
    int minimumHeight_;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    std::map<int, std::unique_ptr<Control>> controls_;
};

// Whether the toolkit could open a display.
bool initToolkit();

// Runs the work on the main loop's thread, after what is queued there already; any thread.
void runOnMainThread(std::function<void()> work);

}  // namespace zandrel::forms
