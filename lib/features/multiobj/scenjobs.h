// Root jobs of a combined scenario model that solve single scenarios: while the root runs, each
// spare thread takes a share of the open scenarios and solves a copy of the search's model with
// one scenario switched on after the other. What a copy finds flows back through the job's
// streams: its solutions are solutions of the whole model, and its objective bounds, tagged with
// the scenario, raise that scenario's bound in the search.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct miprootjob;
struct workctr;

// The kind of the root jobs that solve single scenarios.
inline constexpr int32_t SCENJOB_KIND = 9;

// The kind of slot d of a batch of root jobs: SCENJOB_KIND while at least two scenarios are
// open and d is below their number, 0 (choose another kind) otherwise and for a search without
// scenarios.
int32_t scenjobkind(const mipsearch *s, int32_t d);
// How many root jobs the root step starts: every free thread while at least two scenarios are
// open, else n.
int32_t scenjobcount(const mipsearch *s, int32_t n, int32_t freethreads);
// Readies a scenario job's copy (main thread, before the job's thread starts): the copy becomes
// an ordinary model, and it gets one start per scenario of the job's share (the search's best
// point of that scenario, or its best point moved to the scenario). 0 or an error code.
int scenjobprepare(mipsearch *s, miprootjob *job);
// The job's thread: solves the copy once for each scenario of its share (the scenario's binary
// held in force, its start, the objective stream tagged with the scenario), until the job is
// stopped. 0 or the error of a solve.
int scenjobrun(miprootjob *job);
// An objective bound a scenario job proved for the scenario of tag raises that scenario's bound
// in the search (main thread, import of the job's streams). 0 or an error code.
int scenjobbound(mipsearch *s, int32_t tag, double value, workctr *work);

}  // namespace zelvon
