// Nonlinear changes as typed command messages: the arguments of every kind as written, the order
// of the messages of one pending record, and the round trip written -> replayed onto a fresh
// model -> updated, which must give the same rows, constraints and objective.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "expr/exprtest.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlattr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlmsg.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlrow.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// One written message with copies of its arguments.
struct sent {
  // The message number the serializer passed; replay() picks its function by it.
  int32_t kind;
  // type, count and bytes run in parallel, one element for each argument.
  std::vector<int32_t> type;
  std::vector<int32_t> count;
  std::vector<std::vector<char>> bytes;
  // Scratch space for view(): pointers into bytes, filled again at each call. A copied message
  // would otherwise still point into the bytes of its source.
  std::vector<void *> data;

  // Presents the stored copies in the form the replay functions take. The result points into this
  // object, so the message must outlive it and stay unchanged while it is used. An argument
  // without bytes becomes a null pointer.
  gcmsgview view() {
    data.clear();
    for (auto &b : bytes) data.push_back(b.empty() ? nullptr : b.data());
    return {static_cast<int32_t>(type.size()), type.data(), count.data(), data.data()};
  }
  // Argument k as count[k] values of T. The copy runs over all stored bytes, so T must have the
  // size of the written element: four int32_t values are 16 bytes. memcpy avoids reading typed
  // values straight out of a char buffer.
  template <class T>
  std::vector<T> arr(int k) const {
    std::vector<T> out(static_cast<size_t>(count[k]));
    if (!out.empty()) std::memcpy(out.data(), bytes[k].data(), bytes[k].size());
    return out;
  }
  // The first value of an integer argument; at() throws on an empty argument instead of reading
  // past its end.
  int32_t i(int k) const { return arr<int32_t>(k).at(0); }
  // Keeps every stored byte, terminating zeros included, so expected strings have to be built with
  // an explicit length.
  std::string text(int k) const { return std::string(bytes[k].begin(), bytes[k].end()); }
};

// A sink that keeps each message in memory, in the order written, so that tests can inspect,
// damage or replay it later.
struct capture {
  std::vector<sent> out;
  // The default of -1 equals no index, so no write fails.
  int failat = -1;  // the write of this index fails with 10013

  // The sink carries a plain pointer to this object, which therefore has to stay in place while
  // the sink is in use. The lambda captures nothing and finds the object through ctx.
  nlmsgsink sink() {
    return {this, [](void *ctx, int32_t kind, const rmtargs *a) {
              auto *c = static_cast<capture *>(ctx);
              // Before the push, the size of out is the index of the current message. A failing
              // write returns here, so its message is not recorded.
              if (static_cast<int>(c->out.size()) == c->failat) return ZLV_ERROR_FILE_WRITE;
              sent m{kind, {}, {}, {}, {}};
              for (int32_t k = 0; k < a->count; ++k) {
                const rmtarg &g = a->arg[k];
                m.type.push_back(g.type);
                m.count.push_back(static_cast<int32_t>(g.count));
                const auto *p = static_cast<const char *>(g.data);
                // A null argument has no bytes, but its count above is kept as written. The bytes
                // are copied so that the message stays readable after the writer frees its own
                // data.
                const int64_t n = p != nullptr ? rmtsizeof(g.type, g.count) : 0;
                m.bytes.emplace_back(p, p + n);
              }
              c->out.push_back(std::move(m));
              return 0;
            }};
  }
  std::vector<int32_t> kinds() const {
    std::vector<int32_t> k;
    for (const sent &m : out) k.push_back(m.kind);
    return k;
  }
};

class nlmsgtest : public modelfixture {
 protected:
  // Replays a message by its kind.
  static int replay(ZLVmodel *m, sent &msg) {
    // view() rewrites the message's pointer array, which is why the message is taken by non-const
    // reference.
    const gcmsgview v = msg.view();
    switch (msg.kind) {
      case NLMSG_ROW:
        return nlrowreplay(m, v);
      case NLMSG_OBJ:
        return nlreplayobj(m, v);
      case NLMSG_CON:
        return nlreplaycon(m, v);
      default:
        // The remaining kinds, changes of stored constraints, share one function, which needs the
        // kind to tell them apart.
        return nlreplaychange(m, msg.kind, v);
    }
  }
};

// sin(x0) + 3 x1 would be five nodes; sin(x0) + x1 is four.
const arrays &fournodes() {
  // Static, so the returned reference stays valid and every test compares against the same arrays.
  static const arrays a = flat(N(NLOP_PLUS, {N(NLOP_SIN, {V(0)}), V(1)}));
  return a;
}

// Rows of every payload kind.
std::vector<nlrow *> samplerows(ZLVenv *env) {
  // The caller owns the six rows and frees them with nlrowfree. EXPECT is used because the fatal
  // ASSERT macros only work in functions returning void.
  const arrays &a = fournodes();
  const double coefs[] = {2.0, -1.0, 0.5};
  std::vector<nlrow *> rows(6, nullptr);
  EXPECT_EQ(nlrownew(env, &rows[0], "nl row", NLROW_NL, '<', 2, 5, a.n(), a.opcode.data(),
                     a.data.data(), a.parent.data()),
            0);
  EXPECT_EQ(nlrownew(env, &rows[1], "poly", NLF_POLY, '=', 2, 1, 3, coefs), 0);
  EXPECT_EQ(nlrownew(env, &rows[2], nullptr, NLF_EXP, '>', 0, 1), 0);
  EXPECT_EQ(nlrownew(env, &rows[3], "pow", NLF_POW, '=', 1, 0, 2.5), 0);
  EXPECT_EQ(nlrownew(env, &rows[4], nullptr, NLF_TANH, '=', 1, 2), 0);
  EXPECT_EQ(nlrownew(env, &rows[5], "sp", NLF_SIGNPOW, '<', 0, 2, 3.0), 0);
  return rows;
}

// Five arguments open every row message: name, type, sense, result column and argument column. The
// payload follows: node count and three arrays for an NL row (9 in all), coefficient count and
// array for a polynomial (7), one parameter for a power (6), nothing for exp and tanh (5).
TEST_F(nlmsgtest, RowMessagesCarryTheFieldsOfTheirType) {
  std::vector<nlrow *> rows = samplerows(env);
  capture c;
  ASSERT_EQ(nlrowserialize(env, c.sink(), NLMSG_ROW, 6, rows.data()), 0);
  ASSERT_EQ(c.kinds(), std::vector<int32_t>(6, NLMSG_ROW));
  const std::vector<size_t> nargs = {9, 7, 5, 6, 5, 6};
  for (size_t r = 0; r < 6; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const sent &m = c.out[r];
    ASSERT_EQ(m.type.size(), nargs[r]);
    // The type codes, as the reads in these tests show: 6 is a run of characters, 7 an int32_t
    // array, 8 a double array; 0, 1 and 2 are a single char, int32_t and double.
    EXPECT_EQ(m.type[0], 6);
    EXPECT_EQ((std::vector<int32_t>{m.type[1], m.type[2], m.type[3], m.type[4]}),
              (std::vector<int32_t>{1, 0, 1, 1}));
    EXPECT_EQ(m.i(1), rows[r]->type);
  }
  // The name with its terminating zero; no name has count 0.
  EXPECT_EQ(c.out[0].count[0], 7);
  EXPECT_EQ(c.out[0].text(0), std::string("nl row", 7));
  EXPECT_EQ(c.out[2].count[0], 0);
  // An NL row: node count, then opcode, parent, data.
  const arrays &a = fournodes();
  const sent &nl = c.out[0];
  // The argument column is written as it was given to nlrownew, although an NL row takes its
  // columns from the expression.
  EXPECT_EQ(nl.i(4), 5);
  EXPECT_EQ(nl.i(5), 4);
  EXPECT_EQ((std::vector<int32_t>{nl.type[6], nl.type[7], nl.type[8]}),
            (std::vector<int32_t>{7, 7, 8}));
  EXPECT_EQ(nl.arr<int32_t>(6), a.opcode);
  EXPECT_EQ(nl.arr<int32_t>(7), a.parent);
  EXPECT_EQ(nl.arr<double>(8), a.data);
  EXPECT_EQ(c.out[1].i(5), 3);
  EXPECT_EQ(c.out[1].arr<double>(6), (std::vector<double>{2.0, -1.0, 0.5}));
  EXPECT_EQ(c.out[3].arr<double>(5), (std::vector<double>{2.5}));
  EXPECT_EQ(c.out[5].type[5], 2);

  // A row of an unknown type ends the call; a failing write ends it with its code.
  rows[2]->type = 8;
  capture bad;
  EXPECT_EQ(nlrowserialize(env, bad.sink(), NLMSG_ROW, 6, rows.data()), 10003);
  // Rows 0 and 1 were already written when row 2 was refused, so a failed call can leave part of
  // its output behind.
  EXPECT_EQ(bad.out.size(), 2u);
  // The valid type goes back in, so the next failure can only come from the sink.
  rows[2]->type = NLF_EXP;
  capture failing;
  failing.failat = 1;
  EXPECT_EQ(nlrowserialize(env, failing.sink(), NLMSG_ROW, 6, rows.data()), ZLV_ERROR_FILE_WRITE);
  EXPECT_EQ(failing.out.size(), 1u);
  for (nlrow *&r : rows) nlrowfree(env, &r);

  capture none;
  // A null row list counts as an empty one: success, and no message.
  EXPECT_EQ(nlrowlistser(env, none.sink(), nullptr), 0);
  EXPECT_TRUE(none.out.empty());
}

// Replay only queues the rows in the pending record; they become rows of the model at the update.
// The comparison therefore reads the model after ZLVupdatemodel.
TEST_F(nlmsgtest, ReplayedRowsMatchTheWrittenOnes) {
  std::vector<nlrow *> rows = samplerows(env);
  capture c;
  ASSERT_EQ(nlrowserialize(env, c.sink(), NLMSG_ROW, 6, rows.data()), 0);
  ZLVmodel *m = newmodel(3);
  for (sent &msg : c.out) ASSERT_EQ(replay(m, msg), 0);
  ASSERT_NE(m->pending->nlrows, nullptr);
  // Six rows already get the full starting capacity.
  EXPECT_EQ(m->pending->nlrows->capacity, 128);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int32_t count = 0;
  nlrow *const *back = nlrowmodelrows(m, &count);
  ASSERT_EQ(count, 6);
  for (int32_t r = 0; r < 6; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    int32_t t1, t2, r1, r2, a1, a2, n1, n2;
    char s1, s2;
    double p1, p2;
    const double *c1, *c2;
    nlrowget(rows[r], &t1, &s1, &r1, &a1, &p1, &n1, &c1);
    nlrowget(back[r], &t2, &s2, &r2, &a2, &p2, &n2, &c2);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(p1, p2);
    ASSERT_EQ(n1, n2);
    // With a count of zero the loop does not run, so the coefficient pointers are not read.
    for (int32_t k = 0; k < n1; ++k) EXPECT_EQ(c1[k], c2[k]);
    // Row 0 was made with argument column 5, which a model of three columns does not have; it
    // comes back as -1. The other types keep their column.
    EXPECT_EQ(t2 == NLROW_NL ? -1 : a1, a2) << "an NL row replays with argument column -1";
    // Rows without a name compare as "-", since a std::string must not be built from a null
    // pointer.
    EXPECT_EQ(std::string(rows[r]->name ? rows[r]->name : "-"),
              std::string(back[r]->name ? back[r]->name : "-"));
  }
  const nlexpr *e = nlrowexpr(back[0]);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->nnodes, 4);
  const arrays &a = fournodes();
  EXPECT_EQ(std::vector<int32_t>(e->opcode, e->opcode + 4), a.opcode);
  EXPECT_EQ(std::vector<int32_t>(e->parent, e->parent + 4), a.parent);
  EXPECT_EQ(std::vector<double>(e->data, e->data + 4), a.data);
  for (nlrow *&r : rows) nlrowfree(env, &r);

  // Beyond 128 rows the list grows by 1.2 x capacity + 1.
  ZLVmodel *big = newmodel(2);
  // The same unnamed row is queued 129 times; its columns 0 and 1 exist in this model. The last
  // one exceeds 128, and 1.2 * 128 + 1 = 154.6 is cut to 154.
  for (int k = 0; k < 129; ++k) ASSERT_EQ(replay(big, c.out[2]), 0);
  EXPECT_EQ(big->pending->nlrows->count, 129);
  EXPECT_EQ(big->pending->nlrows->capacity, 154);
}

TEST_F(nlmsgtest, ReplayRefusesUnknownTypesAndDamagedMessages) {
  nlrow *row = nullptr;
  ASSERT_EQ(nlrownew(env, &row, "e", NLF_EXP, '=', 0, 1), 0);
  capture c;
  ASSERT_EQ(nlrowserialize(env, c.sink(), NLMSG_ROW, 1, &row), 0);
  nlrowfree(env, &row);
  ZLVmodel *m = newmodel(2);
  // Each damaged message starts as a copy of the intact one, so one defect at a time is tested.
  sent typed = c.out[0];
  const int32_t pwl = 8;
  std::memcpy(typed.bytes[1].data(), &pwl, sizeof pwl);
  EXPECT_EQ(replay(m, typed), 10003);
  sent shortened = c.out[0];
  // All three arrays lose their last element, so the view itself stays consistent and merely has
  // four arguments, without the argument column.
  shortened.type.pop_back();
  shortened.count.pop_back();
  shortened.bytes.pop_back();
  EXPECT_EQ(replay(m, shortened), ZLV_ERROR_FILE_READ);
  // A row reading a column the model lacks is refused.
  sent beyond = c.out[0];
  // The model has columns 0 and 1, so 2 is the first index out of range.
  const int32_t col = 2;
  std::memcpy(beyond.bytes[4].data(), &col, sizeof col);
  EXPECT_EQ(replay(m, beyond), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  // So is an objective or an NL row reading such a column.
  const arrays x2 = flat(N(NLOP_EXP, {V(2)}));
  // The record is filled by hand, with everything but the objective zero, so that an objective
  // reading column 2 gets into a message without passing through a model.
  nlpending pend{};
  ASSERT_EQ(nlexprnew(env, &pend.objective, x2.n(), x2.opcode.data(), x2.data.data(),
                      x2.parent.data()),
            0);
  capture o;
  ASSERT_EQ(nlpendserialize(env, m, o.sink(), &pend), 0);
  // The capture holds its own copies, so the expression can go before the replay.
  nlexprfree(env, &pend.objective);
  EXPECT_EQ(replay(m, o.out.at(0)), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  nlrow *nl = nullptr;
  // The result column 0 is valid and the argument column is -1; only the column inside the
  // expression is out of range.
  ASSERT_EQ(nlrownew(env, &nl, nullptr, NLROW_NL, '=', 0, -1, x2.n(), x2.opcode.data(),
                     x2.data.data(), x2.parent.data()),
            0);
  capture r;
  ASSERT_EQ(nlrowserialize(env, r.sink(), NLMSG_ROW, 1, &nl), 0);
  nlrowfree(env, &nl);
  EXPECT_EQ(replay(m, r.out.at(0)), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  // Refused messages must leave nothing that a later update would apply: no pending objective and
  // no queued row. An empty record is accepted.
  EXPECT_EQ(m->pending->nl == nullptr || m->pending->nl->objective == nullptr, true);
  EXPECT_TRUE(m->pending == nullptr || m->pending->nlrows == nullptr ||
              m->pending->nlrows->count == 0);
}

TEST_F(nlmsgtest, AnUpdateThatOnlyAddsAConstraintWritesAnEmptyObjectiveFirst) {
  ZLVmodel *m = newmodel(3);
  const arrays &a = fournodes();
  ASSERT_EQ(ZLVaddnlconstr(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), '<', 4.5,
                           nullptr),
            0);
  ASSERT_NE(m->pending->nl, nullptr);
  capture c;
  ASSERT_EQ(nlpendserialize(env, m, c.sink(), m->pending->nl), 0);
  ASSERT_EQ(c.kinds(), (std::vector<int32_t>{NLMSG_OBJ, NLMSG_CON}));
  const sent &obj = c.out[0];
  // Objective arguments: deletion flag, node count, opcode, data, parent. Both numbers are 0 here:
  // nothing is deleted and nothing is set.
  ASSERT_EQ(obj.type, (std::vector<int32_t>{1, 1, 7, 8, 7}));
  EXPECT_EQ(obj.i(0), 0);
  EXPECT_EQ(obj.i(1), 0);
  const sent &con = c.out[1];
  // Node count, opcode, data, parent, sense, right-hand side, name. Data comes before parent here,
  // whereas a row message has parent before data.
  ASSERT_EQ(con.type, (std::vector<int32_t>{1, 7, 8, 7, 0, 2, 6}));
  EXPECT_EQ(con.i(0), 4);
  EXPECT_EQ(con.arr<int32_t>(1), a.opcode);
  EXPECT_EQ(con.arr<double>(2), a.data);
  EXPECT_EQ(con.arr<int32_t>(3), a.parent);
  EXPECT_EQ(con.arr<char>(4), std::vector<char>{'<'});
  EXPECT_EQ(con.arr<double>(5), std::vector<double>{4.5});
  // A constraint added without a name is written with the name it got at add, if any.
  if (con.count[6] != 0) {
    // rfind with position 0 can only match at the start, so this tests for the prefix.
    EXPECT_EQ(con.text(6).rfind("NLC", 0), 0u) << con.text(6);
  }
}

// The flagged changes of stored constraints, in the order 155, 156, 157, 151, 158, 142; each
// only when an entry carries its bit.
TEST_F(nlmsgtest, FlaggedChangesAreWrittenInTheirOrder) {
  // The model holds no nonlinear constraints; the ten flags, their count and the value arrays all
  // come from the record built below.
  ZLVmodel *m = newmodel(1);
  std::vector<int32_t> flags(10, 0);
  flags[2] = NLCHG_DELETE;
  // Two bits on one constraint: 5 must show up both among the deletions and among the sense
  // changes.
  flags[5] = NLCHG_DELETE | NLCHG_SENSE;
  flags[3] = NLCHG_TAG | NLCHG_RHS;
  flags[8] = NLCHG_TAG | NLCHG_IISFORCE;
  flags[7] = NLCHG_NAME;
  // A '?' in a message would reveal that the sense of an unflagged constraint was written.
  std::vector<char> senses(10, '?');
  senses[5] = '>';
  std::vector<double> rhs(10, 0.0);
  rhs[3] = -2.5;
  std::vector<int32_t> force(10, 0);
  force[8] = 1;
  std::vector<char *> names(10, nullptr), tags(10, nullptr);
  // Writable arrays, because the name and tag lists hold char * and cannot take string literals.
  char seven[] = "seven", three[] = "t3", eight[] = "tag8";
  names[7] = seven;
  tags[3] = three;
  tags[8] = eight;
  nlpending pend{};
  pend.nflags = 10;
  pend.flags = flags.data();
  pend.newsenses = senses.data();
  pend.newrhs = rhs.data();
  pend.iisforce = force.data();
  pend.newnames = names.data();
  pend.newtags = tags.data();
  capture c;
  ASSERT_EQ(nlpendserialize(env, m, c.sink(), &pend), 0);
  ASSERT_EQ(c.kinds(), (std::vector<int32_t>{153, 155, 156, 157, 151, 158, 142}));
  // A change message holds the number of entries, their indices in ascending order and, except for
  // deletions, the new values.
  EXPECT_EQ(c.out[1].arr<int32_t>(1), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(c.out[1].type.size(), 2u);
  EXPECT_EQ(c.out[2].arr<int32_t>(1), (std::vector<int32_t>{5}));
  EXPECT_EQ(c.out[2].type[2], 6);
  EXPECT_EQ(c.out[2].arr<char>(2), (std::vector<char>{'>'}));
  // The values are packed to match the indices: one number for constraint 3, not the whole array
  // of ten.
  EXPECT_EQ(c.out[3].arr<double>(2), (std::vector<double>{-2.5}));
  EXPECT_EQ(c.out[4].arr<int32_t>(1), (std::vector<int32_t>{8}));
  EXPECT_EQ(c.out[4].arr<int32_t>(2), (std::vector<int32_t>{1}));
  EXPECT_EQ(c.out[5].text(2), std::string("seven", 6));
  EXPECT_EQ(c.out[6].i(0), 2);
  EXPECT_EQ(c.out[6].arr<int32_t>(1), (std::vector<int32_t>{3, 8}));
  // Texts are joined, each with its terminating zero: "t3" takes 3 bytes and "tag8" takes 5, 8 in
  // all. The literal supplies the last zero itself.
  EXPECT_EQ(c.out[6].text(2), std::string("t3\0tag8", 8));

  // Deleting 2 and 5 and tagging 7 writes 153, 155 and 142 only.
  std::fill(flags.begin(), flags.end(), 0);
  flags[2] = flags[5] = NLCHG_DELETE;
  // The tags of 3 and 8 are still set, but their bits are cleared. The flag decides what is
  // written, not the pointer.
  flags[7] = NLCHG_TAG;
  tags[7] = seven;
  capture d;
  ASSERT_EQ(nlpendserialize(env, m, d.sink(), &pend), 0);
  ASSERT_EQ(d.kinds(), (std::vector<int32_t>{153, 155, 142}));
  EXPECT_EQ(d.out[2].arr<int32_t>(1), (std::vector<int32_t>{7}));
  // Missing value arrays write nothing for their kind.
  pend.newsenses = nullptr;
  // The bit alone is not enough: without the array of new senses, kind 156 is left out and the
  // call still succeeds.
  flags[4] = NLCHG_SENSE;
  capture e;
  ASSERT_EQ(nlpendserialize(env, m, e.sink(), &pend), 0);
  EXPECT_EQ(e.kinds(), (std::vector<int32_t>{153, 155, 142}));
}

TEST_F(nlmsgtest, ConstraintsAndObjectiveRoundTrip) {
  ZLVmodel *src = newmodel(3);
  const arrays &a = fournodes();
  const arrays b = flat(N(NLOP_SIN, {V(2)}));
  ASSERT_EQ(ZLVaddnlconstr(src, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), '=', 1.0,
                           "first"),
            0);
  ASSERT_EQ(ZLVaddnlconstr(src, b.n(), b.opcode.data(), b.data.data(), b.parent.data(), '>',
                           -0.5, nullptr),
            0);
  ASSERT_EQ(ZLVsetnlobj(src, b.n(), b.opcode.data(), b.data.data(), b.parent.data()), 0);
  capture c;
  // The messages are taken before the update, which applies the pending changes.
  ASSERT_EQ(nlpendserialize(env, src, c.sink(), src->pending->nl), 0);
  // Constraints are written in the order they were added, so both models give them the same
  // indices.
  ASSERT_EQ(c.kinds(), (std::vector<int32_t>{153, 154, 154}));
  ASSERT_EQ(ZLVupdatemodel(src), 0);

  ZLVmodel *dst = newmodel(3);
  for (sent &msg : c.out) ASSERT_EQ(replay(dst, msg), 0);
  ASSERT_EQ(ZLVupdatemodel(dst), 0);
  for (ZLVmodel *m : {src, dst}) {
    int n = -1;
    ASSERT_EQ(ZLVgetintattr(m, "NumNLConstrs", &n), 0);
    EXPECT_EQ(n, 2);
  }
  for (int k = 0; k < 2; ++k) {
    int n1 = 0, n2 = 0;
    // A first call with null arrays asks for the node count only; the second call fills arrays of
    // that size.
    ASSERT_EQ(ZLVgetnlconstr(src, k, &n1, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVgetnlconstr(dst, k, &n2, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(n1, n2);
    std::vector<int> o1(n1), o2(n1), p1(n1), p2(n1);
    std::vector<double> d1(n1), d2(n1);
    ASSERT_EQ(ZLVgetnlconstr(src, k, &n1, o1.data(), d1.data(), p1.data()), 0);
    ASSERT_EQ(ZLVgetnlconstr(dst, k, &n2, o2.data(), d2.data(), p2.data()), 0);
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(p1, p2);
  }
  int found = -1;
  ASSERT_EQ(ZLVgetnlconstrbyname(dst, "first", &found), 0);
  EXPECT_EQ(found, 0);
  int nobj = 0;
  ASSERT_EQ(ZLVgetnlobj(dst, &nobj, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(nobj, b.n());

  // A deletion of the objective and of constraint 0 replays to the same.
  ASSERT_EQ(ZLVdelnlobj(src), 0);
  const int first[] = {0};
  ASSERT_EQ(ZLVdelnlconstrs(src, 1, first), 0);
  capture d;
  ASSERT_EQ(nlpendserialize(env, src, d.sink(), src->pending->nl), 0);
  ASSERT_EQ(d.kinds(), (std::vector<int32_t>{153, 155}));
  // The first argument is 1 for a deleted objective; it is 0 when the objective is left alone.
  EXPECT_EQ(d.out[0].i(0), 1);
  // dst already holds the constraints of the first round, so index 0 means the same constraint in
  // both models.
  for (sent &msg : d.out) ASSERT_EQ(replay(dst, msg), 0);
  ASSERT_EQ(ZLVupdatemodel(src), 0);
  ASSERT_EQ(ZLVupdatemodel(dst), 0);
  for (ZLVmodel *m : {src, dst}) {
    int n = -1, no = -1;
    ASSERT_EQ(ZLVgetintattr(m, "NumNLConstrs", &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(ZLVgetnlobj(m, &no, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(no, 0);
  }
}


// Changes of stored constraints replay onto the same constraints: tags of 3 and 8 of ten arrive
// at 3 and 8 with their own texts, and so do senses, right-hand sides, names, force values and a
// deletion.
TEST_F(nlmsgtest, ChangesOfStoredConstraintsRoundTrip) {
  // Change messages name constraints by index only, so both models start with the same ten. Their
  // names and right-hand sides differ, which exposes a change that lands on the wrong one.
  const arrays x = flat(V(0));
  ZLVmodel *models2[2] = {newmodel(2), newmodel(2)};
  for (ZLVmodel *m : models2) {
    for (int k = 0; k < 10; ++k) {
      const std::string name = "c" + std::to_string(k);
      ASSERT_EQ(ZLVaddnlconstr(m, x.n(), x.opcode.data(), x.data.data(), x.parent.data(), '<',
                               k, name.c_str()),
                0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
  }
  ZLVmodel *src = models2[0], *dst = models2[1];
  const int tagged[] = {3, 8};
  const char *tags[] = {"three", "eight"};
  ASSERT_EQ(nlsettag(src, 0, 2, tagged, tags), 0);
  // Each kind of change gets constraints of its own, so every result below can be traced to one
  // call.
  const int one[] = {4}, other[] = {6}, named[] = {7}, forced[] = {2}, gone[] = {5};
  const char sense[] = {'>'};
  const double rhs[] = {-3.5};
  const char *name[] = {"renamed"};
  const int32_t force[] = {1};
  ASSERT_EQ(nlsetsense(src, 0, 1, one, sense), 0);
  ASSERT_EQ(nlsetrhs(src, 0, 1, other, rhs), 0);
  ASSERT_EQ(nlsetname(src, 0, 1, named, name), 0);
  ASSERT_EQ(nlsetiisforce(src, 0, 1, forced, force), 0);
  ASSERT_EQ(ZLVdelnlconstrs(src, 1, gone), 0);
  capture c;
  ASSERT_EQ(nlpendserialize(env, src, c.sink(), src->pending->nl), 0);
  // The order of the kinds is fixed and does not follow the calls: the tags, set first, come last.
  // The later messages still use the old indices after the deletion has been replayed, because
  // constraints only move at the update.
  ASSERT_EQ(c.kinds(), (std::vector<int32_t>{153, 155, 156, 157, 151, 158, 142}));
  for (sent &msg : c.out) ASSERT_EQ(replay(dst, msg), 0) << msg.kind;
  ASSERT_EQ(ZLVupdatemodel(src), 0);
  ASSERT_EQ(ZLVupdatemodel(dst), 0);
  int32_t n[2] = {-1, -1};
  for (int s = 0; s < 2; ++s) ASSERT_EQ(ZLVgetintattr(models2[s], "NumNLConstrs", &n[s]), 0);
  ASSERT_EQ(n[0], 9);
  ASSERT_EQ(n[1], 9);
  std::vector<char> senses[2] = {std::vector<char>(9), std::vector<char>(9)};
  std::vector<double> rhss[2] = {std::vector<double>(9), std::vector<double>(9)};
  std::vector<char *> names[2] = {std::vector<char *>(9), std::vector<char *>(9)};
  std::vector<char *> tagsback[2] = {std::vector<char *>(9), std::vector<char *>(9)};
  std::vector<int32_t> forces[2] = {std::vector<int32_t>(9), std::vector<int32_t>(9)};
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(nlgetsense(models2[s], 0, 9, nullptr, senses[s].data()), 0);
    ASSERT_EQ(nlgetrhs(models2[s], 0, 9, nullptr, rhss[s].data()), 0);
    ASSERT_EQ(nlgetname(models2[s], 0, 9, nullptr, names[s].data()), 0);
    ASSERT_EQ(nlgettag(models2[s], 0, 9, nullptr, tagsback[s].data()), 0);
    ASSERT_EQ(nlgetiisforce(models2[s], 0, 9, nullptr, forces[s].data()), 0);
  }
  EXPECT_EQ(senses[0], senses[1]);
  EXPECT_EQ(rhss[0], rhss[1]);
  EXPECT_EQ(forces[0], forces[1]);
  for (int k = 0; k < 9; ++k) {
    // A null text becomes "(none)", so a name or tag missing in just one model shows up as a
    // difference.
    auto str = [](const char *p) { return std::string(p != nullptr ? p : "(none)"); };
    EXPECT_EQ(str(names[0][k]), str(names[1][k])) << k;
    EXPECT_EQ(str(tagsback[0][k]), str(tagsback[1][k])) << k;
  }
  // Constraint 5 went, so 6, 7 and 8 moved down by one.
  EXPECT_EQ(senses[1][4], '>');
  // Old index 6 is now 5; likewise 7 became 6 and 8 became 7, while 3 and 4 lie below the deleted
  // constraint and stay.
  EXPECT_EQ(rhss[1][5], -3.5);
  EXPECT_STREQ(names[1][6], "renamed");
  EXPECT_STREQ(tagsback[1][3], "three");
  EXPECT_STREQ(tagsback[1][7], "eight");

  // A force value set in an update without deletions arrives too.
  ASSERT_EQ(nlsetiisforce(src, 0, 1, forced, force), 0);
  capture f;
  ASSERT_EQ(nlpendserialize(env, src, f.sink(), src->pending->nl), 0);
  // Constraint 2 lies below the deleted 5 and has kept its index. With only force values pending,
  // the empty objective message still comes first.
  ASSERT_EQ(f.kinds(), (std::vector<int32_t>{153, 151}));
  for (sent &msg : f.out) ASSERT_EQ(replay(dst, msg), 0) << msg.kind;
  ASSERT_EQ(ZLVupdatemodel(src), 0);
  ASSERT_EQ(ZLVupdatemodel(dst), 0);
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(nlgetiisforce(models2[s], 0, 9, nullptr, forces[s].data()), 0);
  }
  EXPECT_EQ(forces[0], forces[1]);
  // Equal vectors would also result if both models had lost the value, so the value itself is
  // checked too.
  EXPECT_EQ(forces[1][2], 1);
}

}  // namespace
}  // namespace zelvon::test
