#include "rcp/file_system.h"

FileSystem::~FileSystem() = default;
