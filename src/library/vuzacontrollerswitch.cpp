/*
 * Holds two stores it does not own and picks one by a flag. The constructor refuses null before
 * using either, so current() never returns null.
 */
#include "vuzacontrollerswitch.h"

#include "vuzascontroller.h"

#include <stdexcept>

VuzaControllerSwitch::VuzaControllerSwitch(VuzasController* main, VuzasController* search, bool searchMode)
    : m_main(main)
    , m_search(search)
    , m_searchMode(searchMode)
{
    if (!m_main || !m_search)
        throw std::runtime_error("VuzaControllerSwitch: Dize controller is null");
    m_search->setSearchStore(m_main);
}

VuzasController* VuzaControllerSwitch::current() const
{
    return m_searchMode ? m_search : m_main;
}
