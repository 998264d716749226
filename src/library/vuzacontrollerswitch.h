#pragma once

class VuzasController;

// The one way views reach the vuza store: the history store (the signed-in
// user's synchronised vuzas), the store of search results, and which of the
// two is current. Marks the search store as such (it then takes updates and
// deletions of the vuzas it holds from the service, and no new vuzas).
class VuzaControllerSwitch
{
public:
    // Throws std::runtime_error when either store is null.
    VuzaControllerSwitch(VuzasController* main, VuzasController* search, bool searchMode = false);

    // The search store while in search mode, else the history store.
    VuzasController* current() const;
    VuzasController* mainController() const { return m_main; }
    VuzasController* searchController() const { return m_search; }
    bool isSearchMode() const { return m_searchMode; }
    void setSearchMode(bool searchMode) { m_searchMode = searchMode; }

private:
    VuzasController* m_main;
    VuzasController* m_search;
    bool m_searchMode;
};
