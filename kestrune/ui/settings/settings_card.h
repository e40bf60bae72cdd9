#pragma once
// A rounded card (corner radius 10) holding a column of rows: a faint primary-colour fill with a
// hairline border of the same colour.
#include <QWidget>

class QVBoxLayout;

namespace kestrune {

class SettingsCard : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsCard(QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }
  void add(QWidget* content);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* column_;
};

}  // namespace kestrune
