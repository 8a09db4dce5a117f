#include "Scene/Camera.h"

#include <cstring>

Camera* g_CurrentCamera = nullptr;
Camera* g_ProjectorCamera = nullptr;

Camera::Camera() {
  std::memset(&m_View, 0, sizeof(m_View));
  m_View._11 = m_View._22 = m_View._33 = m_View._44 = 1.0f;
  m_Projection = m_View;
}
