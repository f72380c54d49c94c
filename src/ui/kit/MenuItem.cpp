#include "ui/kit/MenuItem.h"

#include "ui/kit/PlainText.h"

MenuItem::MenuItem(const QString& title, std::function<void()> callback, QObject* parent)
    : QAction(mnemonicEscaped(title), parent),
      callback(std::move(callback)) {
    connect(this, &QAction::triggered, this, [this] {
        if (this->callback) this->callback();
    });
}
