#pragma once
// The content of a tip bubble: one text field whose view is as wide as its text plus 46
// points. Set the tip before the view is made. Main thread; the caller owns the view.
#include <QLabel>
#include <QString>
#include <QWidget>

class ZRTipsViewController {
public:
    ZRTipsViewController() = default;

    QString tip() const { return m_tip; }
    void setTip(const QString& tip) { m_tip = tip; }

    // The view (made on first call, parented to `parent`), laid out for the tip.
    QWidget* view(QWidget* parent = nullptr);
    QLabel* tipField() const { return m_tipField; }

    // The field shows `text`; the view keeps its origin and height and becomes
    // the text's single-line width in the field's font + 10 + 36 wide.
    void layout(const QString& text);

    static constexpr int kViewHeight = 30;
    static constexpr int kTextInset = 23;

private:
    void loadView(QWidget* parent);

    QString m_tip;
    QWidget* m_view = nullptr;
    QLabel* m_tipField = nullptr;
};
