// Face Facts (game 17): a face of a robot or a human is put together from parts that drop in, shown
// briefly and taken away; the player then picks its parts, in any order, from a grid of alternatives,
// and each right pick drops the part back into the face rebuilt on the left.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/OwningArray.h"
#include "game/core/VectorArray.h"
#include "game/play/scenes/ComicBookScene.h"

class FacePart;
class GameComponent;
class MusicChooser;
class ScreenViewInterface;

constexpr int32_t kFaceFactsPartModels = 17; // heads, eyes, noses, mouths (4 each), background
constexpr int32_t kFaceFactsMaxCells = 12;

struct FaceFactsGrid
{
    int32_t rows, columns, keepRows, layout;
};

// The grid of configuration 0..7.
FaceFactsGrid FaceFactsConfiguration(int32_t k);
// The configuration drawn for a fine grade (below 0 as 0, 8 and above as 8).
int32_t DrawFaceFactsConfiguration(int32_t grade);
// The model of a face part (0..16) of a face kind (0 robot, any other human); empty outside.
std::string FaceFactsPartModel(int32_t faceKind, int32_t part);
// The answer picture of a part (0..15) of a face kind; empty outside.
std::string FaceFactsPictureModel(int32_t faceKind, int32_t part);

class FaceFactsGame : public ComicBookScene
{
  public:
    static constexpr int32_t kGameId = 17;

    FaceFactsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~FaceFactsGame() override;

    void CreateSceneProps() override;
    void GenerateQuestion() override;
    void ReleaseGameData() override;
    int32_t Update(float dt) override;
    // A new face: its show time, configuration, parts, and the parts dropping in.
    void BuildFace();

    int32_t GetFaceKind() const { return m_faceKind; }
    void SetFaceKind(int32_t kind) { m_faceKind = kind; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetKeepRows() const { return m_keepRows; }
    int32_t GetConfiguration() const { return m_configuration; }
    float GetShowTime() const { return m_showTime; }
    int32_t GetChosenPart(int32_t i) const { return i >= 0 && i < 4 ? m_chosenParts[i] : -1; }
    // Part number in a grid cell of the last question; -1 outside.
    int32_t GetCellPartNumber(int32_t cell) const;
    int32_t GetCellPart(int32_t cell) const
    {
        return cell >= 0 && cell < kFaceFactsMaxCells ? m_cellPart[cell] : -1;
    }
    int32_t GetExpectedCell(int32_t k)
    {
        return k >= 0 && uint32_t(k) < m_expectedCells.Size() ? m_expectedCells.At(uint32_t(k)) : -1;
    }
    uint32_t GetExpectedCellCount() const { return m_expectedCells.Size(); }
    FacePart* GetPart(int32_t i);
    int32_t GetPartCount() { return int32_t(Overlays().Size()); }
    int32_t GetBackgroundIndex() const { return m_backgroundIndex; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateStick(int32_t position) override;
    AnswerBox* CreateQuestionBox() override;
    float GetMinAnswerTime() const override { return 7.5f; }
    void UpdateAnswering(float dt) override;
    void UpdateResult(float dt) override;
    void UpdateReveal(float dt) override;
    void UpdateClearing(float dt) override;
    void UpdateNextQuestion(float dt) override;
    void UpdateLevelEnd(float dt) override;
    void UpdateGameState(float dt) override;

  private:
    void UpdateParts(float dt);
    // Parts on the left take the first part's clock.
    void SyncLeftParts();
    // Gone parts of correctly picked cells (and the background) drop back on the left.
    void BringBackPickedParts();
    bool AllPartsGone();
    // Takes the answer pictures out of the answer-object table before they are deleted.
    void ForgetPictures();

    int32_t m_faceKind = 2;
    OwningArray<AnswerBox> m_answerPictures;
    int32_t m_chosenParts[4] = {0, 4, 8, 12};
    VectorArray<int32_t> m_expectedCells;
    int32_t m_cellPart[kFaceFactsMaxCells] = {};
    int32_t m_cellNumber[kFaceFactsMaxCells] = {};
    int32_t m_rows = 2;
    int32_t m_columns = 2;
    int32_t m_keepRows = 1;
    int32_t m_configuration = 0;
    int32_t m_backgroundIndex = INT32_MAX;
    float m_wobbleTime = 0.0f;
    float m_showTime = 2.0f;
};

// The session's factory for game 17; null when memory runs out.
GameComponent* CreateFaceFactsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
