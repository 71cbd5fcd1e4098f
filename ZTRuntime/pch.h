// Precompiled for the engine: the Qt headers nearly every source includes.
#pragma once
#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtWidgets/QWidget>
#include <QtWidgets/QApplication>
