// Multi-objective and multi-scenario models: the staged stores that the attribute setters fill
// and the model update applies, the queries of the applied data, the optimize drivers of such
// models (hierarchical passes, the combined scenario model) and the release of their blocks.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct dfltab;
struct workctr;

// Staged objectives on the pending-change record. An objective that was staged at all is
// touched; its values hold 1e101 (priority 2000000001, name NULL) where nothing was staged.
struct mobjstore {
  int32_t numobj;    // staged NumObj
  int32_t capacity;  // entries of the arrays below
  int32_t columns;   // length of the staged coefficient rows
  int32_t *touched;
  dfltab *coefs;  // one row per objective, default 1e101
  double *constant;
  double *weight;
  int32_t *priority;
  double *reltol;
  double *abstol;
  char **name;  // owned strings
};

// Staged scenarios: tables default 2e101 (nothing staged); a staged 1e101 asks for the master's
// value.
struct scenstore {
  int32_t numscenarios;
  int32_t capacity;
  int32_t columns;
  int32_t rows;
  int32_t *touched;
  dfltab *lb;
  dfltab *ub;
  dfltab *obj;
  dfltab *rhs;
  char **name;  // owned strings
};

// ---- Store and apply -----------------------------------------------------------------------

// Creates or grows the staged store to hold wanted entries (negative: the applied count). 0, an
// error of the pending record or 10001.
int mobjstorenew(ZLVmodel *model, int32_t wanted);
int scenstorenew(ZLVmodel *model, int32_t wanted);
// Free the staged store and clear the slot; an empty slot is ignored.
void mobjstorefree(ZLVenv *env, mobjstore **storeP);
void scenstoreclear(ZLVenv *env, scenstore **storeP);

// Model update: writes the staged objectives of the pending multi-objective store into the model
// data and frees the store. 0 or 10001.
int mobjapply(ZLVmodel *model);
int scenstoreresize(ZLVmodel *model);

// Frees the objective rows and settings, and the applied scenario tables and names.
void mobjfreedata(ZLVenv *env, mdldata *data);
void scenstorefree(ZLVenv *env, mdldata *data);

// ---- Setters and getters of the attributes -------------------------------------------------

// Stage data of objective ObjNumber, or the objective count. On an error after the store was
// reached the model's pending changes are discarded.
int mobjsetobjn(ZLVmodel *model, int start, int length, const int *list, const double *values);
int mobjsetobjncon(ZLVmodel *model, double value);
int mobjsetweight(ZLVmodel *model, double value);
int mobjsetpriority(ZLVmodel *model, int value);
int mobjsetreltol(ZLVmodel *model, double value);
int mobjsetabstol(ZLVmodel *model, double value);
int mobjsetname(ZLVmodel *model, const char *value);
int mobjsetnumobj(ZLVmodel *model, int count);
// Stages zeros over every coefficient that objective ObjNumber has, so that new coefficients
// replace the row.
int mobjclearobjn(ZLVmodel *model);

// 1 for a model whose applied data carry objectives (NumObj > 0).
int mobjismulti(ZLVmodel *model);
// The number of distinct objective priorities of the applied objectives (0 without any).
int mobjnumlevels(const ZLVmodel *model);
// ObjNVal of objective ObjNumber and PoolObjVal of the current solution; 10005 without one.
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

// Results of one scenario: its solution, and its objective bound and value.
int scengetx(ZLVmodel *model, int scenario, int start, int length, const int *list, double *values);
int scengetobjbound(ZLVmodel *model, int scenario, double *value);
int scengetobjval(ZLVmodel *model, int scenario, double *value);

// ---- Optimization --------------------------------------------------------------------------

// The multi-objective and the multi-scenario optimize.
int mobjoptimize(ZLVmodel *model, workctr *limits);
int scenoptimize(ZLVmodel *model, workctr *limits);

// The combined scenario model of a model with scenarios, into *slot (kept when already there).
int scenbuildmodel(ZLVmodel *model, ZLVmodel **slot, workctr *limits);

}  // namespace zelvon
