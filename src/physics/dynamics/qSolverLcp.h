// The dense complementarity solver of one island: Gauss-Jordan elimination and its reader, Gauss-Seidel
// sweeps, and the pivoting solver that moves rows in and out of the active set until every row holds.
// Matrices are dense, row by row with a stride of n. Nothing allocates; one island is solved at a time.
#pragma once

#include <cstdint>

struct SimulationWorld;

// Row kind bits of the row flags.
enum : uint32_t
{
    SolverRowOneSided = 0x100,
    SolverRowEquality = 0x200,
    SolverRowFriction = 0x400,
};

// Row states.
enum : int32_t
{
    RowInactive = 0,
    RowActive = 1,
    RowCounted = 2,
    RowFrictionInactive = 3,
    RowFrictionUpper = 4,
    RowFrictionLower = 5,
    RowFrictionStick = 6,
};

// Row skip values.
enum : int32_t
{
    RowTakesPart = 0,
    RowCycling = 1,
    RowRemoved = 2,
};

// The world whose skip flags a singular pivot marks (null: none), and while a reduced system is
// eliminated, the island row each reduced row stands for.
void qSolverSetWorld(SimulationWorld* world);
SimulationWorld* qSolverWorld();

void qmVecAddScaled(float* y, const float* x, int count, float s);
void qmVecScale(float* x, int count, float s);

void qSolverEliminateRow(float* m, float* b, int n, int k, int pivots);
// x[i] stays FLT_MAX for an unknown nothing settles.
void qSolverSolveEliminated(float* m, float* b, float* x, int n);
// iterations 0 runs three; tolerance 0 never stops early; warm 0 starts from b x inverse diagonal.
void qSolverGaussSeidel(const float* a, const float* b, float* x, const float* inverseDiagonal, int n,
                        float tolerance, int iterations, int warm);
// Returns m; rows (when given) receives the island row of each reduced row.
int qSolverBuildReduced(const float* a, float* r, float* q, int d, int n, const int32_t* states,
                        const int32_t* skip, int32_t* rows);
int qSolverRowViolation(int i, const float* w, const float* lambda, const float* mu, const int32_t* states,
                        const uint32_t* rowFlags);
int qSolverFindViolation(const float* w, const float* lambda, const float* mu, int n, int* index,
                         const int32_t* states, int32_t* skip, const uint32_t* rowFlags);
float qSolverRatioTest(int d, const float* mu, const float* w, const float* lambda, const float* dw,
                       const float* dl, const int32_t* states, int32_t* skip, int n, int* blocking,
                       const uint32_t* rowFlags);
// On entry lambda holds the equality solution and w is zero. rows: scratch of n ints (null: the solving
// world's). Returns the number of pivots made.
int qSolverLcp(const float* a, float* elimination, float* lambda, float* w, float* r, float* y, float* q,
               float* dl, float* dw, int32_t* states, int32_t* skip, const float* mu, int n,
               const uint32_t* rowFlags, int32_t* rows = nullptr);
