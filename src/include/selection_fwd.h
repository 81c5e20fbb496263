// The classes of the current selection, declared for the headers that only
// pass pointers to them around.
#pragma once

class NssZoneUser;
class NssLocalUser;
class NssGroup;
class Assignment;
class QMRole;
class RSEnv;
class PamApp;
class QMCommand;
class RestrictCommand;
class NisMap;
class ZoneComputer;
