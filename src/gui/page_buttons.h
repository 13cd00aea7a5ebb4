#pragma once
// The row of buttons under a detail page's grid: each runs one of the page's
// actions through the page's error-showing runner.
#include <QBoxLayout>
#include <QPushButton>
#include <functional>
#include <initializer_list>

#include "gui/texts.h"

namespace steelyard::gui {

template <class Page>
struct PageButton {
  const char* name;
  mainconsts::Id caption;
  void (Page::*action)();
};

template <class Page>
void addPageButtons(Page* page, QBoxLayout* row, const std::function<void(const std::function<void()>&)>& run,
                    std::initializer_list<PageButton<Page>> buttons) {
  for (const auto& b : buttons) {
    auto* button = new QPushButton(msg(b.caption), page);
    button->setObjectName(b.name);
    row->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, page,
                     [page, &run, action = b.action] { run([page, action] { (page->*action)(); }); });
  }
}

}  // namespace steelyard::gui
