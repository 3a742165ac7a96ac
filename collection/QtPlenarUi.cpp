/*
 * Shows the model's messages and counts nested waits, so that one wait window lasts from the
 * outermost BeginWait to its matching EndWait.
 */
#include "collection/QtPlenarUi.h"

#include "collection/MessageBoxDlg.h"
#include "collection/WaitDlg.h"

// Defined here, where CWaitDlg is complete, because the unique_ptr member must be able to delete
// it.
QtPlenarUi::QtPlenarUi() = default;
QtPlenarUi::~QtPlenarUi() = default;

int QtPlenarUi::Show(const std::string& text, int flags)
{
    // A message over the wait window: the wait window steps aside.
    const bool waiting = wait_ && wait_->isVisible();
    if (waiting) wait_->hide();
    CMessageBoxDlg box(parent_);
    const int result = box.Show(text, flags);
    if (waiting) wait_->ShowNow();
    return result;
}

void QtPlenarUi::BeginWait()
{
    if (waitDepth_++ > 0) return;
    wait_ = std::make_unique<CWaitDlg>();
    wait_->ShowNow();
}

void QtPlenarUi::EndWait()
{
    if (waitDepth_ == 0 || --waitDepth_ > 0) return;
    wait_.reset();
}
