/*
 * Keeps forms in tabs, with the caption as the key for finding them. Open either brings an
 * existing tab forward or builds the form; closing asks the form first and drops the tab only if
 * it agrees. Changes of the current tab and WindowActivated both end in EmitActivated, the single
 * place that decides whether FormActivated goes out.
 */
#include "platform/ui/tabs/tab_host.h"

#include <QEvent>
#include <QTabBar>

#include "platform/ui/message/message_service.h"

namespace platform::ui {

TabHost::TabHost(QWidget* parent) : QTabWidget(parent) {
    setTabsClosable(true);
    setDocumentMode(true);
    connect(this, &QTabWidget::tabCloseRequested, this, &TabHost::CloseTab);
    connect(this, &QTabWidget::currentChanged, this, [this](int) { EmitActivated(); });
}

int TabHost::IndexOf(const QString& caption) const {
    for (int i = 0; i < count(); ++i)
        if (tabText(i) == caption) return i;
    return -1;
}

QWidget* TabHost::Open(const QString& caption, const std::function<QWidget*()>& create) {
    int existing = IndexOf(caption);
    if (existing >= 0) {
        setCurrentIndex(existing);
        return widget(existing);
    }
    QWidget* top = window();
    const bool wasEnabled = top->updatesEnabled();
    top->setUpdatesEnabled(false);  // one repaint once the tab is in place
    QWidget* form = create();
    if (!form) {
        // Each way out puts back the earlier state rather than plain true, in case the caller had
        // already turned updates off.
        top->setUpdatesEnabled(wasEnabled);
        return nullptr;
    }
    form->setAttribute(Qt::WA_DeleteOnClose);
    int index = addTab(form, caption);
    setTabText(index, caption);  // no mnemonic processing of "&"
    setCurrentIndex(index);
    top->setUpdatesEnabled(wasEnabled);
    return form;
}

void TabHost::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    // The style decides which side carries the close button, so both are tried.
    for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
        if (QWidget* button = tabBar()->tabButton(index, side)) button->setToolTip("Fechar");
}

void TabHost::CloseTab(int index) {
    // The form deletes itself once closed; its tab leaves now rather than at the deletion.
    QWidget* form = widget(index);
    // Deletion on close is deferred, so the pointer is still good here. The index is looked up
    // again because tabs may have moved while the form was closing.
    if (form && form->close()) removeTab(indexOf(form));
}

bool TabHost::CloseAll() {
    // Runs from the last tab down, so a removal does not shift the tabs still to be visited.
    for (int i = count() - 1; i >= 0; --i) {
        QWidget* form = widget(i);
        if (form && form->close()) removeTab(indexOf(form));
    }
    return count() == 0;
}

void TabHost::WindowActivated() { EmitActivated(); }

void TabHost::EmitActivated() {
    QWidget* form = currentWidget();
    if (form && !MessageService::ActivationSuppressed(form)) emit FormActivated(form);
}

}  // namespace platform::ui
