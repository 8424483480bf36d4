// The attribute back ends of multi-objective and multi-scenario models: staging objective and
// scenario data in the pending-change record, reading applied scenario data, and the results of
// objectives and scenarios. Least version: the staging comes with multi-objective and
// multi-scenario optimization, so the staging functions answer 10024 and no scenario has
// results yet.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// Stage data of objective ObjNumber, or the objective count.
int mobjsetobjn(ZLVmodel *model, int start, int length, const int *list, const double *values);
int mobjsetobjncon(ZLVmodel *model, double value);
int mobjsetweight(ZLVmodel *model, double value);
int mobjsetpriority(ZLVmodel *model, int value);
int mobjsetreltol(ZLVmodel *model, double value);
int mobjsetabstol(ZLVmodel *model, double value);
int mobjsetname(ZLVmodel *model, const char *value);
int mobjsetnumobj(ZLVmodel *model, int count);

// Objective value of objective ObjNumber, and the objective value, of the current solution;
// 10005 "No solution available" when there is none.
int mobjobjnval(ZLVmodel *model, double *value);
int mobjpoolobjval(ZLVmodel *model, double *value);

// The applied changes of scenario ScenarioNumber (1e101 where it keeps the model's value).
int scengetlb(ZLVmodel *model, int start, int length, const int *list, double *values);
int scengetub(ZLVmodel *model, int start, int length, const int *list, double *values);
int scengetobj(ZLVmodel *model, int start, int length, const int *list, double *values);
int scengetrhs(ZLVmodel *model, int start, int length, const int *list, double *values);

// Stage changes of scenario ScenarioNumber, its name, or the scenario count.
int scensetlb(ZLVmodel *model, int start, int length, const int *list, const double *values);
int scensetub(ZLVmodel *model, int start, int length, const int *list, const double *values);
int scensetobj(ZLVmodel *model, int start, int length, const int *list, const double *values);
int scensetrhs(ZLVmodel *model, int start, int length, const int *list, const double *values);
int scensetname(ZLVmodel *model, const char *name);
int scensetnum(ZLVmodel *model, int count);

// Results of one scenario: its solution, and its objective bound and value (1e100 when none).
int scengetx(ZLVmodel *model, int scenario, int start, int length, const int *list, double *values);
int scengetobjbound(ZLVmodel *model, int scenario, double *value);
int scengetobjval(ZLVmodel *model, int scenario, double *value);

}  // namespace zelvon
