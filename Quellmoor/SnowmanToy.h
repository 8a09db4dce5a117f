// The snowman takes one of the three toys into his hand and lets it go at
// the fir.
#pragma once

#include "SnowmanAction.h"

class Scene;

class CSnowmanGetToy : public CSnowmanListAction {
 public:
  CSnowmanGetToy(CSnowmanBody* body, Scene* scene);
  CSnowmanAction* Process() override;
  std::string GetName() override { return "take a toy"; }
  Object* GetToy() const { return m_pToy; }

 private:
  // Every part of the toy and its geometry descendants.
  void SetOpacity(unsigned char opacity);

  CSnowmanBody* m_pBody;
  Scene* m_pScene;
  bool m_bTaken = false;
  Object* m_pHand = nullptr;
  Object* m_pToy = nullptr;
};

class CSnowmanSetToy : public CSnowmanListAction {
 public:
  CSnowmanSetToy(CSnowmanBody* body, Scene* scene);
  CSnowmanAction* Process() override;
  std::string GetName() override { return "hang the toy"; }

 private:
  CSnowmanBody* m_pBody;
  Scene* m_pScene;
  bool m_bReleased = false;
  Object* m_pHand = nullptr;
  bool m_bFootstep1 = false;
};
