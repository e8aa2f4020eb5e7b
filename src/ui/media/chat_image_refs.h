#pragma once
// The chat images the window keeps: each preview on screen, held as long as its widget lives.
// A cleared bubble's image goes with it, so a long session or many full reloads do not pile up
// pictures nobody can see.
#include <QPixmap>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QObject;

namespace chat_ui {

class ImageRefs {
 public:
  ImageRefs() : state_(std::make_shared<State>()) {}

  // Keeps image while holder lives. Safe when this list is destroyed before the holder.
  void keep(QObject* holder, const QPixmap& image);
  // The same as keep, for a step that runs later: holds only a weak reference to this list.
  std::function<void(QObject*, const QPixmap&)> keeper() const;

  std::size_t size() const { return state_->held.size(); }
  std::vector<QPixmap> images() const;

 private:
  struct State {
    std::map<const QObject*, QPixmap> held;
  };
  static void keep_in(const std::weak_ptr<State>& state, QObject* holder, const QPixmap& image);
  std::shared_ptr<State> state_;
};

}  // namespace chat_ui
