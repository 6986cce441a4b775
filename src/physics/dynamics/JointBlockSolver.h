// A chain of joints solved at velocity level as one block matrix: fixed row blocks per joint kind, coupling
// blocks only between joints that share a body, Gauss-Seidel relaxation, impulses applied to the bodies.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct AllocDesc;
struct JointRow;

// Solver flag bits.
enum : uint32_t
{
    JointBlockProfile = 0x1,      // profile storage (else dense)
    JointBlockInverseReady = 0x2, // the inverse diagonal is ready
};

struct JointBlockSolver
{
    float* matrix; // dense: element (i, j) at i x stride + j; profile: row spans packed one after another
    float* rhs;
    float* solution;
    float* inverseDiagonal;
    int32_t rowCount;
    int32_t stride;
    int32_t* firstRow;           // per joint
    int32_t* profileStart;       // per row: offset of its span in the packed matrix
    int32_t* profileWidth;       // per row: span width
    int32_t* profileFirstColumn; // per row: first stored column
    uint32_t flags;
    int32_t jointCount;
    JointRow** joints; // the first row of each joint
    int32_t pairCount;
    int32_t* pairs; // (first, second) joint indices; the second joint's body A is the shared body
    int32_t* rows;  // per joint
    float* workA;
    float* workB;
    int32_t* profileRowColumn; // per row: row x n + first stored column
    float threshold;           // right-hand side level that asks for a solve
    uint32_t userWord;         // the creator's, unread here
    void* block;               // the one allocation of the arrays
    int32_t ownsRecord;
};

// Rows a joint of this kind gives: 3 for kinds 0, 1 and 10, 5 for 5, 6 and 7, 2 for 23, else 0.
int qJointBlockRowsOfKind(int32_t kind);

// Creates (record null: allocates) and assembles a solver over jointCount joints (their first rows). flags
// 0x1 asks for profile storage, kept while it saves more than a tenth of the dense matrix. Null when an
// allocation fails.
JointBlockSolver* qJointBlockSolverCreate(JointBlockSolver* record, JointRow** joints, int jointCount,
                                          uint32_t flags, uint32_t userWord, const AllocDesc* desc);
// Frees the arrays, and the record when the solver allocated it.
void qJointBlockSolverDestroy(JointBlockSolver* solver);

// The matrix element (i, j), or null when profile storage keeps no such element.
float* qJointBlockEntry(JointBlockSolver* solver, int i, int j);

// Fills the right-hand side; 1 when some |rhs| exceeds the solver's threshold (then build, solve, apply).
int qJointBlockErrors(JointBlockSolver* solver);
void qJointBlockBuild(JointBlockSolver* solver);
void qJointBlockGaussSeidel(JointBlockSolver* solver, const float* rhs, float* solution,
                            float* inverseDiagonal);
void qJointBlockApply(JointBlockSolver* solver);

// Diagonal block of one joint at matrix rows (and columns) first .. first + rows - 1.
void qJointBlock2(const JointRow* joint, int first, JointBlockSolver* solver);
void qJointBlock3(const JointRow* joint, int first, JointBlockSolver* solver);
void qJointBlock5(const JointRow* joint, int first, JointBlockSolver* solver);
// Coupling of joints k and l through the body they share, written at (row j of l, row i of k).
void qJointBlockCoupleA(JointBlockSolver* solver, int l, int k);
void qJointBlockCoupleB(JointBlockSolver* solver, int l, int k);
void qJointBlockPair(JointBlockSolver* solver, int k, int l);
// Copies the block at (rows of l, columns of k) to (rows of k, columns of l).
void qJointBlockMirror(JointBlockSolver* solver, int l, int k);
void qJointBlockInverseDiagonal(JointBlockSolver* solver);
// Velocity of anchor A minus velocity of anchor B.
void qJointBlockAnchorVelocity(const JointRow* row, Vec4& out);
// -P at anchor A, +P at anchor B.
void qJointBlockApplyImpulse(const JointRow* row, const Vec4& impulse);
