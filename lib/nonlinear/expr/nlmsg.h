// Nonlinear changes in the typed command messages of the recording (and of a remote client):
// the queued nonlinear rows and the pending nonlinear record written at update, and the replay
// that turns the messages back into the calls that queued them.
//
// Kinds: 152 one nonlinear row; 153 the objective change; 154 one queued constraint; 155
// deletions; 156 senses; 157 right-hand sides; 151 IISNLConstrForce values; 158 names; 142 tags.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/genconstr/gcmsg.h"
#include "remote/wire/wire.h"

namespace zelvon {

struct nlpending;

inline constexpr int32_t NLMSG_TAG = 142;
inline constexpr int32_t NLMSG_IISFORCE = 151;
inline constexpr int32_t NLMSG_ROW = 152;
inline constexpr int32_t NLMSG_OBJ = 153;
inline constexpr int32_t NLMSG_CON = 154;
inline constexpr int32_t NLMSG_DELETE = 155;
inline constexpr int32_t NLMSG_SENSE = 156;
inline constexpr int32_t NLMSG_RHS = 157;
inline constexpr int32_t NLMSG_NAME = 158;

// Where messages go: put(ctx, kind, args) writes one message and returns 0 or its error.
struct nlmsgsink {
  void *ctx;
  int (*put)(void *ctx, int32_t kind, const rmtargs *args);
};

// One message of the given kind per row; a row of a type outside 6 and 9..20 ends the call with
// 10003. The first failing write ends the call with its code.
int nlrowserialize(ZLVenv *env, const nlmsgsink &sink, int32_t kind, int32_t count,
                   nlrow *const *rows);
// Nothing for a missing or empty list, else nlrowserialize with kind 152.
int nlrowlistser(ZLVenv *env, const nlmsgsink &sink, const nlrowlist *list);
// Writes the pending nonlinear record: 153 always, 154 per queued constraint, then (with a
// non-empty flag array) 155, 156, 157, 151, 158 and 142 for the entries carrying their bits.
// The record is not changed. 10001 when the index lists cannot be allocated.
int nlpendserialize(ZLVenv *env, ZLVmodel *model, const nlmsgsink &sink, const nlpending *pend);

// Replay of 153: a recorded deletion queues the deletion of the objective; otherwise recorded
// nodes replace the queued objective (not validated again); no nodes do nothing.
int nlreplayobj(ZLVmodel *model, const gcmsgview &msg);
// Replay of 154: the constraint is added as at recording time (validated and named there).
int nlreplaycon(ZLVmodel *model, const gcmsgview &msg);
// Replay of 152: the row is made from the recorded fields (an NL row gets argument column -1)
// and appended itself to the model's pending row list. 10003 for another type, 10006 for a
// column the model does not have; any failure frees the row.
int nlrowreplay(ZLVmodel *model, const gcmsgview &msg);
// Replay of 155, 156, 157, 151, 158 and 142 through the deletion and the attribute setters.
int nlreplaychange(ZLVmodel *model, int32_t kind, const gcmsgview &msg);

}  // namespace zelvon
