#pragma once

// The simple CTG pages, turned sheets of two strips on a reduced chart of
// fixed FHR range: 精简CTG图 and 精简分析报告单 (TfrmSimpleCTG, 180..90),
// 精简CTG图二 (TfrmSimpleCTG2) and 精简CTG图三 (TfrmSimpleCTG3, whose left
// margin is always 3 mm), both 210..50. No maternal layers.

#include "uPageForm.h"

class TfrmSimpleCTG : public TPageForm {
    Q_OBJECT
public:
    TfrmSimpleCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};

class TfrmSimpleCTG2 : public TPageForm {
    Q_OBJECT
public:
    TfrmSimpleCTG2(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};

class TfrmSimpleCTG3 : public TPageForm {
    Q_OBJECT
public:
    TfrmSimpleCTG3(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};
